/*
 * Builds a mosquitto broker for one test and runs it as a child process. The constructor does all
 * the file work once: it picks the ports and writes the config, password file, ACL and
 * certificates into a temporary folder. Start() launches a new process on that same config and
 * polls its listeners. So after Stop() the next Start() listens on the same ports and finds the
 * same store. Signal() and Stop() act on the current process, and the destructor kills it and
 * deletes the folder.
 */
#include "Broker.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// True only when something listens on the loopback port, because connect() succeeds only if a
// listener takes the connection.
bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Runs a command of the test's set-up to its end; false when it failed.
bool Run(const std::vector<std::string>& argv) {
    // The status counts as success only when the process exited normally with status 0, so a
    // crash, a signal or a timeout all give false.
    ChildProcess process(argv, true);
    process.ReadToEnd(10s);
    const auto status = process.WaitExit(10s);
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// A CA and a server certificate it signed for 127.0.0.1 (P-256 keys: quick to make), and a
// second CA that signed nothing.
void MakeCertificates(const std::string& dir) {
    const std::vector<std::string> key{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                       "-nodes"};
    // Prepends "openssl req" and the P-256 key options, so each call below differs only in its
    // subject and output files.
    const auto req = [&](std::vector<std::string> args) {
        std::vector<std::string> argv{"/usr/bin/openssl", "req"};
        argv.insert(argv.end(), key.begin(), key.end());
        argv.insert(argv.end(), args.begin(), args.end());
        return Run(argv);
    };
    std::ofstream(dir + "/san.ext") << "subjectAltName=IP:127.0.0.1\n";
    // With -x509 req makes a self-signed CA; without it, a signing request that "x509 -req" then
    // signs with the CA, adding the IP subjectAltName from san.ext. The chain of || stops at the
    // first failed step and throws.
    if (!req({"-x509", "-days", "2", "-subj", "/CN=px95r72 test CA", "-keyout", dir + "/ca.key",
              "-out", dir + "/ca.crt"}) ||
        !req({"-x509", "-days", "2", "-subj", "/CN=another CA", "-keyout", dir + "/other-ca.key",
              "-out", dir + "/other-ca.crt"}) ||
        !req({"-subj", "/CN=127.0.0.1", "-keyout", dir + "/server.key", "-out",
              dir + "/server.csr"}) ||
        !Run({"/usr/bin/openssl", "x509", "-req", "-days", "2", "-in", dir + "/server.csr", "-CA",
              dir + "/ca.crt", "-CAkey", dir + "/ca.key", "-CAcreateserial", "-extfile",
              dir + "/san.ext", "-out", dir + "/server.crt"}))
        throw std::runtime_error("openssl could not make the test certificates");
}

} // namespace

// Binding to port 0 lets the kernel pick a free port, which getsockname() reads back. The result
// is 0 when either call fails.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

std::string MosquittoBinary() {
    const char* env = std::getenv("PX95R72_MOSQUITTO");
    return env != nullptr && *env != '\0' ? env : "/usr/sbin/mosquitto";
}

// m_port is chosen here and written into the config, which is never rewritten, so every Start()
// binds the same port.
Broker::Broker(Config config) : m_dir(TempPath("broker")), m_port(FreePort()) {
    std::filesystem::create_directories(m_dir);
    std::ofstream conf(m_dir + "/mosquitto.conf");
    conf << "listener " << m_port << " 127.0.0.1\n";
    if (config.user.empty()) {
        conf << "allow_anonymous true\n";
    } else {
        const std::string passwords = m_dir + "/passwords";
        // -c creates the password file with the first user. -b takes the password from the command
        // line instead of a prompt.
        ChildProcess make(
            {"/usr/bin/mosquitto_passwd", "-b", "-c", passwords, config.user, config.password},
            true);
        make.ReadToEnd(5s);
        const auto status = make.WaitExit(5s);
        if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
            throw std::runtime_error("mosquitto_passwd failed");
        for (const auto& [user, password] : config.moreUsers) {
            // No -c here: that would recreate the file and drop the users already in it.
            ChildProcess add({"/usr/bin/mosquitto_passwd", "-b", passwords, user, password}, true);
            add.ReadToEnd(5s);
            const auto added = add.WaitExit(5s);
            if (!added || !WIFEXITED(*added) || WEXITSTATUS(*added) != 0)
                throw std::runtime_error("mosquitto_passwd failed");
        }
        conf << "allow_anonymous false\npassword_file " << passwords << "\n";
    }
    if (!config.acl.empty()) {
        std::ofstream(m_dir + "/acl") << config.acl;
        conf << "acl_file " << m_dir << "/acl\n";
    }
    conf << "persistence " << (config.persistence ? "true" : "false") << "\n";
    if (config.persistence)
        conf << "persistence_location " << m_dir << "/\n";
    // Whatever waits for a client that is away; the tests' outages stay far below any limit.
    conf << "max_queued_messages 0\n";
    conf << "log_dest file " << m_dir << "/mosquitto.log\n";
    // Subscriptions too: a test can see what a client subscribed to, or that it did not.
    conf << "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n"
            "log_type subscribe\n";
    conf << "connection_messages true\n";
    // As root the broker would switch to the user "mosquitto", who cannot read this folder.
    if (::geteuid() == 0)
        conf << "user root\n";
    // The CA, certificate and key lines come after the second listener line, so they belong to the
    // TLS listener and not to the plain one.
    if (config.tls) {
        MakeCertificates(m_dir);
        m_tlsPort = FreePort();
        conf << "listener " << m_tlsPort << " 127.0.0.1\n";
        conf << "cafile " << m_dir << "/ca.crt\ncertfile " << m_dir << "/server.crt\nkeyfile "
             << m_dir << "/server.key\n";
    }
}

Broker::~Broker() {
    m_process.reset(); // SIGKILL and reap, by process id
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

bool Broker::Start() {
    m_process = std::make_unique<ChildProcess>(
        std::vector<std::string>{MosquittoBinary(), "-c", m_dir + "/mosquitto.conf"});
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        // With TLS both listeners must take connections; m_tlsPort stays 0 otherwise and is not
        // checked.
        if (Accepts(m_port) && (m_tlsPort == 0 || Accepts(m_tlsPort)))
            return true;
        // A wait of 0 ms only checks whether the process has already ended, so a broker that fails
        // at start-up is reported at once instead of after 10 s.
        if (m_process->WaitExit(0ms))
            return false; // it could not start: the log says why
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

void Broker::Signal(int signal) {
    if (m_process)
        m_process->Signal(signal);
}

bool Broker::Stop(int signal) {
    if (!m_process)
        return true;
    m_process->Signal(signal);
    if (signal == SIGKILL || signal == SIGTERM)
        m_process->Signal(SIGCONT); // a stopped broker acts on the signal only once it runs
    // m_process is kept when the process did not end, so Pid() and a later Stop() still reach it.
    const bool ended = m_process->WaitExit(5s).has_value();
    if (ended)
        m_process.reset();
    return ended;
}

// Reads the whole log file as it stands now.
std::string Broker::Log() const {
    std::ifstream in(m_dir + "/mosquitto.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
