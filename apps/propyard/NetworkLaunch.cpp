/*
 * Turns the command line's network options into a running server, host or client session, and
 * turns SIGINT and SIGTERM into an orderly quit. The handler just sets a flag, which an engine
 * module polls at the start of each frame.
 */
#include "apps/propyard/NetworkLaunch.h"

#include <csignal>
#include <memory>

#include "platform/clientserver.h"

namespace propyard {

bool StartNetworkSession(Engine& engine, const HostOptions& o) {
    // With no session asked for, a given port is still stored on the manager, for a session
    // started later.
    if (!o.netServer && !o.netHost && o.netConnect.empty()) {
        if (o.netPort >= 0) NetworkManager::Of(engine).port = std::uint16_t(o.netPort);
        return true;
    }
    NetworkManager& net = NetworkManager::Of(engine);
    if (o.netPort >= 0) net.port = std::uint16_t(o.netPort);
    if (o.netServer) return net.StartServer();
    if (o.netHost) return net.StartHost();
    net.networkAddress = o.netConnect;
    net.StartClient();
    return true;
}

namespace {

volatile std::sig_atomic_t g_signalled = 0; // the only state a signal handler may touch

class SignalWatch : public EngineModule {
public:
    explicit SignalWatch(Engine& e) : m_engine(e) {}
    void BeginFrame() override {
        // The flag is never cleared, so the quitRequested test keeps the message to one line.
        if (g_signalled && !m_engine.quitRequested()) {
            m_engine.log().Info("Stopping: signal received");
            m_engine.Quit();
        }
    }

private:
    Engine& m_engine;
};

} // namespace

void QuitOnSignals(Engine& engine) {
    engine.AddModule(std::make_unique<SignalWatch>(engine));
    auto handler = [](int) { g_signalled = 1; };
    std::signal(SIGINT, handler);
    std::signal(SIGTERM, handler);
}

} // namespace propyard
