/*
 * Ties the buttons and the address field to the NetworkManager and shows its state on two panels.
 * Each button handler asks the manager for a start or stop and then calls SetupCanvas, which reads
 * the state back from the manager. The component keeps no connection state of its own, so the
 * panels follow what the manager reports, not which button was pressed.
 */
#include "netvoice/panel/CanvasHUD.h"

#include "platform/clientserver.h"
#include "platform/engine/ui/Button.h"
#include "platform/engine/ui/InputField.h"
#include "platform/engine/ui/Text.h"

namespace propyard {

void CanvasHUD::OnStarted() {
    NetworkManager& net = NetworkManager::Of(*this);
    InputField* field = inputFieldAddress.get();
    // The default address is not written into the field, which leaves the placeholder visible. The
    // text goes in before the listener is added, so it is not taken for typing.
    if (field && net.networkAddress != "localhost") field->SetText(net.networkAddress);
    if (field) field->onValueChanged.AddListener(this, [this](const std::string&) { ValueChangeCheck(); });
    if (Button* b = buttonHost.get()) b->onClick.AddListener(this, [this] { ButtonHost(); });
    if (Button* b = buttonServer.get()) b->onClick.AddListener(this, [this] { ButtonServer(); });
    if (Button* b = buttonClient.get()) b->onClick.AddListener(this, [this] { ButtonClient(); });
    if (Button* b = buttonStop.get()) b->onClick.AddListener(this, [this] { ButtonStop(); });
    SetupCanvas();
}

void CanvasHUD::ValueChangeCheck() {
    // An emptied field means the default again (the field's placeholder says so), not an address of
    // nothing that no client could connect to.
    if (InputField* field = inputFieldAddress.get())
        NetworkManager::Of(*this).networkAddress = field->text().empty() ? "localhost" : field->text();
}

void CanvasHUD::ButtonHost() {
    NetworkManager::Of(*this).StartHost();
    SetupCanvas();
}

void CanvasHUD::ButtonServer() {
    NetworkManager::Of(*this).StartServer();
    SetupCanvas();
}

void CanvasHUD::ButtonClient() {
    NetworkManager::Of(*this).StartClient();
    SetupCanvas();
}

void CanvasHUD::ButtonStop() {
    NetworkManager& net = NetworkManager::Of(*this);
    // The order of the tests matters. On a host both calls are true, so the pair is tested first;
    // tested later, a host would match the client branch and only its client would be stopped.
    // IsClientActive comes last because it also covers a client that is not connected yet.
    if (net.IsServerActive() && net.IsClientConnected())
        net.StopHost();
    else if (net.IsClientConnected())
        net.StopClient();
    else if (net.IsServerActive())
        net.StopServer();
    else if (net.IsClientActive())
        net.StopClient(); // still connecting: the attempt is given up
    SetupCanvas();
}

void CanvasHUD::SetupCanvas() {
    NetworkManager& net = NetworkManager::Of(*this);
    // A panel left unset in the scene is skipped.
    auto show = [](const Ref<SceneObject>& panel, bool on) {
        if (SceneObject* o = panel.get()) o->SetActive(on);
    };
    // Neither side is up here, and IsClientActive tells an attempt under way from nothing running.
    // An attempt gets the stop panel, so that it can be given up.
    if (!net.IsClientConnected() && !net.IsServerActive()) {
        if (net.IsClientActive()) {
            show(PanelStart, false);
            show(PanelStop, true);
            if (Text* t = clientText.get()) t->SetText("Connecting to " + net.networkAddress + "..");
        } else {
            show(PanelStart, true);
            show(PanelStop, false);
        }
        return;
    }
    show(PanelStart, false);
    show(PanelStop, true);
    // The two status lines are tested separately, since a host has both a running server and a
    // connected client and fills both.
    if (net.IsServerActive())
        if (Text* t = serverText.get()) t->SetText("Server: active. Transport: " + net.TransportText());
    if (net.IsClientConnected())
        if (Text* t = clientText.get()) t->SetText("Client: address=" + net.networkAddress);
}

} // namespace propyard
