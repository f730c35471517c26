#pragma once
// The connection panel of the client-server mode: start a host (server and this game's player in one),
// a server alone, or a client of the server at the address typed in, and stop whatever runs. It shows
// the start panel while nothing runs and the stop panel, with the server's and the client's status,
// while a server runs or a client is connected or connecting:
//
//   client connecting   clientText "Connecting to " + address + ".."
//   server running      serverText "Server: active. Transport: " + the transport's text
//   client connected    clientText "Client: address=" + address
//
// The panel is worked out at start and after each press only (no per-frame refresh): a connection
// that completes or fails later leaves it as it was until the next press. Stop while a client is
// still connecting gives up the attempt. The address lives in the client-server manager; every change
// of the field's text writes it there, so a client started afterwards connects to what was typed (an
// emptied field: "localhost" again).
#include "platform/engine.h"

namespace propyard {

class Button;
class InputField;
class Text;

class CanvasHUD : public Component {
public:
    Ref<SceneObject> PanelStart; // the start buttons and the address field
    Ref<SceneObject> PanelStop;  // the stop button and the status texts
    Ref<Button> buttonHost;
    Ref<Button> buttonServer;
    Ref<Button> buttonClient;
    Ref<Button> buttonStop;
    Ref<InputField> inputFieldAddress;
    Ref<Text> serverText;
    Ref<Text> clientText;

    void ButtonHost();
    void ButtonServer();
    void ButtonClient();
    void ButtonStop();
    void ValueChangeCheck();
    void SetupCanvas();

    void OnStarted() override;
};

} // namespace propyard
