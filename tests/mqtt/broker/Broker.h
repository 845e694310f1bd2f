#pragma once

#include "SimTestSupport.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// A mosquitto broker of the test's own, on 127.0.0.1 at a free port, with a config file, a log
// and (when asked) a store in a temporary folder. It keeps its port across Stop() and Start(),
// as a site's broker that restarts does. Ended by its process id.
class Broker {
public:
    struct Config {
        std::string user;     // with a user: logins only, from a password file
        std::string password; // made by mosquitto_passwd
        // The store keeps the sessions of clients that asked for one (and what is queued for
        // them) across a restart; written on a clean stop and on SIGUSR1.
        bool persistence = false;
        // A second listener with TLS (TlsPort()), its certificate for 127.0.0.1 signed by a
        // CA made for the test (CaFile()); OtherCaFile() is a CA that signed nothing here.
        bool tls = false;
        // More logins besides `user`, each a user name and its password.
        std::vector<std::pair<std::string, std::string>> moreUsers = {};
        // The text of an ACL file: with it, each user may read and write only what it grants.
        std::string acl = {};
    };

    explicit Broker(Config config);
    Broker() : Broker(Config{}) {}
    ~Broker();
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    // Starts the broker and waits until it takes connections; false when it did not.
    bool Start();
    // Sends `signal` to the running broker.
    void Signal(int signal);
    // Sends `signal` and waits for the process to end; false when it did not within 5 s.
    bool Stop(int signal);

    int Port() const { return m_port; }
    int TlsPort() const { return m_tlsPort; }
    std::string CaFile() const { return m_dir + "/ca.crt"; }
    std::string OtherCaFile() const { return m_dir + "/other-ca.crt"; }
    pid_t Pid() const { return m_process ? m_process->Pid() : -1; }
    std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(m_port); }
    std::string StorePath() const { return m_dir + "/mosquitto.db"; }
    std::string Log() const;

private:
    std::string m_dir;
    int m_port = 0;
    int m_tlsPort = 0;
    std::unique_ptr<ChildProcess> m_process;
};

// A loopback port the system has free at the moment (nothing listens on it): bound to port 0,
// read, closed.
int FreePort();

// The broker program: $PX95R72_MOSQUITTO, else Debian's /usr/sbin/mosquitto.
std::string MosquittoBinary();
