// The systemd unit the package installs, px95r72-watch@.service: systemd's own check of it, its
// sandbox, and its command line expanded from a conf file as systemd expands it, run against the
// simulator (on a serial line, and behind a device server) and a broker that takes logins only.
// systemd itself does not run here: the expansion below follows its rules for EnvironmentFile=
// and ExecStart= as far as the unit and the conf use them, and the sandbox is held against what
// the command does under strace (its system calls, sockets, memory, devices and writes), as
// systemd would enforce it.

#include "Broker.h"
#include "Companion.h"
#include "Subscriber.h"

#include "cli/CliOptions.h"
#include "cli/CliRunner.h"
#include "mqtt/MqttTopics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/wait.h>

namespace {

std::string FileText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// The values of `key=` in the unit, in order.
std::vector<std::string> Setting(const std::string& unit, const std::string& key) {
    std::vector<std::string> values;
    std::istringstream in(unit);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) == 0)
            values.push_back(line.substr(key.size() + 1));
    return values;
}

// An environment file as systemd reads it: NAME=VALUE lines, comments after '#' or ';' at the
// start of a line, a value in double or single quotes taken without them.
std::map<std::string, std::string> EnvironmentFile(const std::string& text) {
    std::map<std::string, std::string> variables;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#' || line[first] == ';')
            continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string value = line.substr(equals + 1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        variables[line.substr(first, equals - first)] = value;
    }
    return variables;
}

// ExecStart= as systemd expands it: "$NAME" alone in a word becomes the variable's words (split
// at blanks), "${NAME}" one word with the value.
std::vector<std::string> ExecStart(const std::string& line,
                                   const std::map<std::string, std::string>& variables) {
    std::vector<std::string> argv;
    for (const std::string& word : Words(line)) {
        if (word.size() > 3 && word.rfind("${", 0) == 0 && word.back() == '}') {
            argv.push_back(variables.at(word.substr(2, word.size() - 3)));
        } else if (word.size() > 1 && word.front() == '$') {
            for (const std::string& part : Words(variables.at(word.substr(1))))
                argv.push_back(part);
        } else {
            argv.push_back(word);
        }
    }
    return argv;
}

const std::string kUnit = PX_WATCH_UNIT;
const std::string kExample = PX_WATCH_CONF_EXAMPLE;
const std::string kAnalyze = "/usr/bin/systemd-analyze";
const std::string kStrace = "/usr/bin/strace";

// The last value of `key=` in the unit, the one systemd goes by; empty when it is not set.
std::string LastSetting(const std::string& unit, const std::string& key) {
    const auto values = Setting(unit, key);
    return values.empty() ? std::string() : values.back();
}

// One system call of an `strace -f` log: its name and its arguments as strace prints them.
struct Call {
    std::string name;
    std::string args;
};

// The calls of an `strace -f` log, lines "PID name(args) = result". A call interrupted by
// another thread's is split into "PID name(args <unfinished ...>" and "PID <... name resumed>";
// its first line holds the arguments that matter here. Signals ("PID --- SIG") and ends
// ("PID +++ exited") are no calls.
std::vector<Call> TracedCalls(const std::string& log) {
    std::vector<Call> calls;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const auto name = line.find_first_not_of("0123456789");
        if (name == 0 || name == std::string::npos || line[name] != ' ')
            continue;
        const auto start = line.find_first_not_of(' ', name);
        const auto open = line.find('(', start);
        if (start == std::string::npos || open == std::string::npos || open == start ||
            line.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_", start) != open)
            continue;
        calls.push_back({line.substr(start, open - start), line.substr(open + 1)});
    }
    return calls;
}

// The quoted strings of a call's arguments, in order (their escapes kept): its paths, for the
// calls on files.
std::vector<std::string> Quoted(const std::string& args) {
    std::vector<std::string> strings;
    for (auto at = args.find('"'); at != std::string::npos; at = args.find('"', at + 1)) {
        std::string text;
        for (++at; at < args.size() && args[at] != '"'; ++at) {
            if (args[at] == '\\' && at + 1 < args.size())
                text += args[at++];
            text += args[at];
        }
        strings.push_back(text);
    }
    return strings;
}

// systemd's groups of system calls as systemd-analyze lists them: a line "@group", then its
// members (calls and groups) indented; the calls of no group come last, after a "#" line.
std::map<std::string, std::vector<std::string>> SyscallGroups() {
    ChildProcess list({kAnalyze, "syscall-filter"}, true);
    std::istringstream in(list.ReadToEnd(30s));
    list.WaitExit(10s);
    std::map<std::string, std::vector<std::string>> groups;
    std::string group;
    for (std::string line; std::getline(in, line);) {
        const auto words = Words(line);
        if (line.rfind('@', 0) == 0)
            group = words.at(0);
        else if (line.rfind('#', 0) == 0)
            group.clear();
        else if (!group.empty() && !words.empty() && words[0].front() != '#')
            groups[group].push_back(words[0]);
    }
    return groups;
}

// The system calls that `names` (calls and @groups) stand for, groups within groups expanded.
std::set<std::string> Syscalls(const std::vector<std::string>& names,
                               const std::map<std::string, std::vector<std::string>>& groups) {
    std::set<std::string> calls;
    for (const std::string& name : names) {
        if (name.front() == '@')
            calls.merge(Syscalls(groups.at(name), groups));
        else
            calls.insert(name);
    }
    return calls;
}

// The flags of an open() that writes.
constexpr const char* kWriteFlags[] = {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC"};

bool Under(const std::string& path, const std::string& folder) {
    return path == folder || path.rfind(folder + "/", 0) == 0;
}

std::string Canonical(const std::string& path) {
    std::error_code error;
    const auto canonical = std::filesystem::weakly_canonical(path, error);
    return error ? path : canonical.string();
}

// What the command did (its traced `calls`) that the unit's sandbox would refuse, as systemd
// enforces it, one line for each thing: a system call outside SystemCallFilter=, a socket of a
// family outside RestrictAddressFamilies=, memory both writable and executable
// (MemoryDenyWriteExecute=), a device opened other than `port` and the standard pseudo-devices
// (DevicePolicy=closed), a file of a home folder (ProtectHome=), or a file written outside the
// folders the unit makes writable (ProtectSystem=strict). `built`: the folder of the command
// under test, which stands in for /usr/bin.
std::vector<std::string> OutsideTheSandbox(const std::string& unit, const std::vector<Call>& calls,
                                           const std::string& port, const std::string& built) {
    // An allow list, then lists taken out of it (~); systemd always allows its group @default.
    static const auto groups = SyscallGroups();
    const auto filters = Setting(unit, "SystemCallFilter");
    std::set<std::string> allowed;
    for (const std::string& filter : filters) {
        const bool deny = filter.front() == '~';
        for (const std::string& name : Syscalls(Words(deny ? filter.substr(1) : filter), groups)) {
            if (deny)
                allowed.erase(name);
            else
                allowed.insert(name);
        }
    }
    allowed.merge(Syscalls({"@default"}, groups));
    const auto families = Words(LastSetting(unit, "RestrictAddressFamilies"));
    const bool noWriteExecute = LastSetting(unit, "MemoryDenyWriteExecute") == "yes";
    const bool closedDevices = LastSetting(unit, "DevicePolicy") == "closed";
    const std::set<std::string> devices{port,        "/dev/null",   "/dev/zero",
                                        "/dev/full", "/dev/random", "/dev/urandom"};
    const bool noHome = LastSetting(unit, "ProtectHome") == "yes";
    const bool strict = LastSetting(unit, "ProtectSystem") == "strict";
    std::vector<std::string> writable;
    for (const std::string& paths : Setting(unit, "ReadWritePaths"))
        for (std::string path : Words(paths))
            writable.push_back(Canonical(path.substr(path.find('/'))));
    for (const std::string& folders : Setting(unit, "StateDirectory"))
        for (const std::string& folder : Words(folders))
            writable.push_back("/var/lib/" + folder);
    if (LastSetting(unit, "PrivateTmp") == "yes")
        writable.insert(writable.end(), {"/tmp", "/var/tmp"});

    static const std::set<std::string> onFiles{
        "open",       "openat",   "openat2", "creat",      "access",    "faccessat",
        "faccessat2", "stat",     "lstat",   "newfstatat", "statx",     "readlink",
        "readlinkat", "truncate", "chmod",   "fchmodat",   "utimensat", "mkdir",
        "mkdirat",    "rmdir",    "unlink",  "unlinkat",   "rename",    "renameat",
        "renameat2",  "link",     "linkat",  "symlink",    "symlinkat"};
    std::vector<std::string> found;
    const auto report = [&found](const std::string& what) {
        if (std::find(found.begin(), found.end(), what) == found.end())
            found.push_back(what);
    };
    for (const Call& call : calls) {
        if (!filters.empty() && allowed.count(call.name) == 0)
            report("system call " + call.name + " (SystemCallFilter=)");
        if ((call.name == "socket" || call.name == "socketpair") && !families.empty()) {
            const std::string family = call.args.substr(0, call.args.find(','));
            if (std::find(families.begin(), families.end(), family) == families.end())
                report("a socket of " + family + " (RestrictAddressFamilies=)");
        }
        const bool executable = call.args.find("PROT_EXEC") != std::string::npos;
        if (noWriteExecute && executable &&
            ((call.name == "mmap" && call.args.find("PROT_WRITE") != std::string::npos) ||
             call.name == "mprotect" || call.name == "pkey_mprotect"))
            report(call.name + " of writable executable memory (MemoryDenyWriteExecute=)");
        if (onFiles.count(call.name) == 0)
            continue;
        const bool opens = call.name.rfind("open", 0) == 0 || call.name == "creat";
        const bool writes =
            opens ? call.name == "creat" ||
                        std::any_of(std::begin(kWriteFlags), std::end(kWriteFlags),
                                    [&](const char* flag) {
                                        return call.args.find(flag) != std::string::npos;
                                    })
                  : call.name.find("stat") == std::string::npos &&
                        call.name.find("access") == std::string::npos &&
                        call.name.find("readlink") == std::string::npos;
        // The first string is the path; a rename's or link's second is the other one it writes
        // (a readlink's is what the link holds).
        auto paths = Quoted(call.args);
        if (!writes && paths.size() > 1)
            paths.resize(1);
        for (const std::string& path : paths) {
            if (path.rfind('/', 0) != 0)
                continue; // relative to a folder it holds open
            if (Under(path, "/dev")) {
                if (closedDevices && opens && devices.count(path) == 0)
                    report("the device " + path + " (DevicePolicy=)");
                continue;
            }
            if (noHome && !Under(path, built) &&
                (Under(path, "/home") || Under(path, "/root") || Under(path, "/run/user")))
                report("the home folder's " + path + " (ProtectHome=)");
            const std::string canonical = Canonical(path);
            if (strict && writes &&
                std::none_of(writable.begin(), writable.end(),
                             [&](const std::string& folder) { return Under(canonical, folder); }))
                report("a write to " + path + " (ProtectSystem=strict)");
        }
    }
    return found;
}

// The service's process as systemd runs it: the unit's command line (its command the one built
// here), the conf's variables in its environment, standard output to /dev/null
// (StandardOutput=null) and standard error into a file, where the journal would have it. With
// `trace`, under strace -f, which writes every system call of the command to that file and
// exits with the command's status once it has written the last.
class ServiceProcess {
public:
    ServiceProcess(const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& variables, std::string trace)
        : m_errPath(TempPath("service-err")), m_trace(std::move(trace)),
          m_process(Command(argv, variables)) {}
    ~ServiceProcess() {
        // A tracee outlives its tracer, killed or not.
        if (!m_trace.empty() && !m_process.WaitExit(0ms) && CommandPid() > 0)
            ::kill(CommandPid(), SIGKILL);
        std::remove(m_errPath.c_str());
        if (!m_trace.empty())
            std::remove(m_trace.c_str());
    }
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // To the command itself, not to its tracer.
    void Signal(int signal) { ::kill(CommandPid(), signal); }
    std::string Err() const { return FileText(m_errPath); }
    // The exit status, or -1 when it did not end normally within 30 s.
    int Status() {
        const auto status = m_process.WaitExit(30s);
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }
    // The whole trace, once the command has ended.
    std::string Trace() {
        m_process.WaitExit(30s);
        return FileText(m_trace);
    }

private:
    std::vector<std::string> Command(const std::vector<std::string>& argv,
                                     const std::map<std::string, std::string>& variables) const {
        std::vector<std::string> command{
            "/bin/sh", "-c",      "f=$1; shift; exec \"$@\" >/dev/null 2>\"$f\"",
            "sh",      m_errPath, "/usr/bin/env"};
        for (const auto& [name, value] : variables)
            command.push_back(name + "=" + value);
        if (!m_trace.empty()) {
            // LeakSanitizer (in a sanitizer build) stops the process with ptrace at its end,
            // which a traced process cannot.
            const char* asan = std::getenv("ASAN_OPTIONS");
            command.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                              ":detect_leaks=0");
            command.insert(command.end(), {kStrace, "-f", "-o", m_trace});
        }
        command.push_back(CliBinary());
        command.insert(command.end(), argv.begin() + 1, argv.end());
        return command;
    }

    // The command's process: strace's child, whose id starts every line of the trace.
    pid_t CommandPid() const {
        if (m_trace.empty())
            return m_process.Pid();
        std::istringstream trace(FileText(m_trace));
        pid_t pid = -1;
        trace >> pid;
        return pid;
    }

    std::string m_errPath;
    std::string m_trace;
    ChildProcess m_process;
};

TEST(ServiceUnit, SystemdFindsNothingWrongWithIt) {
    ASSERT_TRUE(std::filesystem::exists(kAnalyze)) << "scripts/setup.sh installs systemd";
    // An instance of the template, its command the one built here (systemd checks that it is
    // there and can be run).
    const std::string dir = TempPath("unit");
    std::filesystem::create_directories(dir);
    std::string unit = FileText(kUnit);
    const auto command = unit.find("/usr/bin/px95r72-cli");
    ASSERT_NE(command, std::string::npos);
    unit.replace(command, std::strlen("/usr/bin/px95r72-cli"), CliBinary());
    const std::string instance = dir + "/px95r72-watch@ttyUSB0.service";
    std::ofstream(instance) << unit;

    // The manual page is not installed here; every other check runs.
    ChildProcess verify({kAnalyze, "verify", "--man=no", instance}, true);
    const std::string report = verify.ReadToEnd(30s);
    const auto status = verify.WaitExit(10s);
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << report;
    // It reports unknown keys and values it cannot parse, and still exits 0.
    EXPECT_EQ(report, "");
}

// The sandbox of a service that opens serial ports and talks TCP (and TLS) to a broker or a
// device server: every setting it is given, and none of those that would take what it needs.
TEST(ServiceUnit, IsSandboxedToItsSerialPortsAndTheNetwork) {
    const std::string unit = FileText(kUnit);
    // Settings that take a list, a line each: the value must be among the unit's lines.
    const std::set<std::string> lists{"DeviceAllow", "SystemCallFilter"};
    const std::vector<std::pair<std::string, std::string>> settings{
        // Its user: made for it while it runs, with the serial ports of the group dialout.
        {"DynamicUser", "yes"},
        {"SupplementaryGroups", "dialout"},
        {"StateDirectory", "px95r72"},
        {"ReadWritePaths", "-/run/lock"},
        {"UMask", "0077"},
        // No privileges, none to gain.
        {"CapabilityBoundingSet", ""},
        {"NoNewPrivileges", "yes"},
        {"RestrictSUIDSGID", "yes"},
        {"LockPersonality", "yes"},
        {"RestrictRealtime", "yes"},
        // Serial ports and the standard pseudo-devices only.
        {"DevicePolicy", "closed"},
        {"DeviceAllow", "char-ttyS rw"},
        {"DeviceAllow", "char-ttyAMA rw"},
        {"DeviceAllow", "char-ttyUSB rw"},
        {"DeviceAllow", "char-ttyACM rw"},
        // Nothing of the system's to change or look into.
        {"ProtectSystem", "strict"},
        {"ProtectHome", "yes"},
        {"PrivateTmp", "yes"},
        {"PrivateMounts", "yes"},
        {"ProtectProc", "invisible"},
        {"ProcSubset", "pid"},
        {"ProtectKernelTunables", "yes"},
        {"ProtectKernelModules", "yes"},
        {"ProtectKernelLogs", "yes"},
        {"ProtectControlGroups", "yes"},
        {"ProtectClock", "yes"},
        {"ProtectHostname", "yes"},
        {"RemoveIPC", "yes"},
        // TCP and TLS to the broker or a device server, local sockets for name lookups.
        {"RestrictAddressFamilies", "AF_INET AF_INET6 AF_UNIX"},
        {"RestrictNamespaces", "yes"},
        // An ordinary service's system calls, in the machine's ABI, no code made at run time.
        {"SystemCallFilter", "@system-service"},
        {"SystemCallArchitectures", "native"},
        {"SystemCallErrorNumber", "EPERM"},
        {"MemoryDenyWriteExecute", "yes"},
    };
    for (const auto& [key, value] : settings) {
        const auto values = Setting(unit, key);
        if (lists.count(key) != 0)
            EXPECT_NE(std::find(values.begin(), values.end(), value), values.end())
                << key << "=" << value;
        else
            EXPECT_EQ(values, std::vector<std::string>{value}) << key;
    }
    // They would take its ports (PrivateDevices hides /dev/tty*), the group dialout (a user
    // namespace cannot map it) or the broker.
    for (const char* key : {"PrivateDevices", "PrivateUsers", "PrivateNetwork", "IPAddressDeny"})
        EXPECT_TRUE(LastSetting(unit, key).empty() || LastSetting(unit, key) == "no") << key;
}

// The check of a traced run against the unit's sandbox, on calls the command could make: what it
// must find and what it must let pass.
TEST(ServiceUnit, TheSandboxCheckFindsWhatTheUnitForbids) {
    const std::string unit = FileText(kUnit);
    const struct {
        const char* line;  // as strace -f writes it
        const char* found; // nothing when empty
    } cases[] = {
        {R"(7 ptrace(PTRACE_TRACEME) = 0)", "system call ptrace (SystemCallFilter=)"},
        {R"(7 setrlimit(RLIMIT_NOFILE, {rlim_cur=4096, rlim_max=4096}) = 0)",
         "system call setrlimit (SystemCallFilter=)"},
        {R"(7 ioctl(5, TCGETS, {c_iflag=0}) = 0)", ""},
        {R"(7 <... ptrace resumed>) = 0)", ""},
        {R"(7 socket(AF_NETLINK, SOCK_RAW|SOCK_CLOEXEC, NETLINK_ROUTE) = 4)",
         "a socket of AF_NETLINK (RestrictAddressFamilies=)"},
        {R"(7 socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP) = 4)", ""},
        {R"(7 mmap(NULL, 4096, PROT_READ|PROT_WRITE|PROT_EXEC, MAP_PRIVATE, -1, 0) = 0x7f00)",
         "mmap of writable executable memory (MemoryDenyWriteExecute=)"},
        {R"(7 mprotect(0x7f00, 4096, PROT_READ|PROT_EXEC) = 0)",
         "mprotect of writable executable memory (MemoryDenyWriteExecute=)"},
        {R"(7 mmap(0x7f00, 4096, PROT_READ|PROT_EXEC, MAP_PRIVATE|MAP_FIXED, 3, 0) = 0x7f00)", ""},
        {R"(7 openat(AT_FDCWD, "/dev/mem", O_RDONLY|O_CLOEXEC) = 3)",
         "the device /dev/mem (DevicePolicy=)"},
        {R"(7 openat(AT_FDCWD, "/dev/ttyUSB0", O_RDWR|O_NOCTTY|O_NONBLOCK|O_CLOEXEC) = 5)", ""},
        {R"(7 openat(AT_FDCWD, "/dev/urandom", O_RDONLY) = 3)", ""},
        {R"(7 newfstatat(AT_FDCWD, "/dev/ttyS0", {st_mode=S_IFCHR|0660}, 0) = 0)", ""},
        {R"(7 openat(AT_FDCWD, "/root/.config/px95r72.conf", O_RDONLY) = 3)",
         "the home folder's /root/.config/px95r72.conf (ProtectHome=)"},
        {R"(7 openat(AT_FDCWD, "/etc/px95r72/hall.conf", O_RDONLY) = 3)", ""},
        {R"(7 openat(AT_FDCWD, "/etc/px95r72/readings.csv", O_WRONLY|O_CREAT|O_APPEND, 0666) = 3)",
         "a write to /etc/px95r72/readings.csv (ProtectSystem=strict)"},
        {R"(7 renameat2(AT_FDCWD, "/tmp/readings.csv", AT_FDCWD, "/usr/readings.csv", 0) = 0)",
         "a write to /usr/readings.csv (ProtectSystem=strict)"},
        {R"(7 openat(AT_FDCWD, "/var/lib/px95r72/readings.csv", O_WRONLY|O_CREAT, 0666) = 3)", ""},
        {R"(7 openat(AT_FDCWD, "/run/lock/LCK..ttyUSB0", O_RDWR|O_CREAT|O_CLOEXEC, 0644) = 6)", ""},
        {R"(7 unlink("/tmp/px95r72.lock") = 0)", ""},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> expected =
            *c.found ? std::vector<std::string>{c.found} : std::vector<std::string>{};
        EXPECT_EQ(OutsideTheSandbox(unit, TracedCalls(c.line), "/dev/ttyUSB0", "/nonexistent"),
                  expected)
            << c.line;
    }
}

// The command line of the unit, from a conf as the README sets one up, for three sensors and a
// broker that takes a login only: on a serial line with mqtt://, and behind a serial device
// server (tcp://) with mqtts://. Traced, it must also stay inside the unit's sandbox.
struct Site {
    const char* name;
    bool deviceServer; // the simulator on TCP, else on a pseudo-terminal
    bool tls;          // mqtts:// with the broker's CA file, else mqtt://
};

void PrintTo(const Site& site, std::ostream* out) { *out << site.name; }

class ServiceUnitRun : public ::testing::TestWithParam<Site> {
protected:
    // Runs the service until it has published every sensor's state, then stops it as systemctl
    // stop does; `trace`, when not empty, is where strace writes its system calls.
    void RunAndStop(const std::string& trace) {
        const std::string unit = FileText(kUnit);
        ASSERT_EQ(Setting(unit, "EnvironmentFile"),
                  (std::vector<std::string>{"/etc/px95r72/%i.conf"}));
        const auto exec = Setting(unit, "ExecStart");
        ASSERT_EQ(exec.size(), 1u);
        // A usage error and a refused login end the service rather than restart it again and
        // again.
        const auto prevent = Words(Setting(unit, "RestartPreventExitStatus").at(0));
        for (const int status : {kCliUsageStatus, kCliBrokerRefused})
            EXPECT_NE(std::find(prevent.begin(), prevent.end(), std::to_string(status)),
                      prevent.end())
                << status;

        std::vector<std::string> sim{"--paced", "--lux", "12345", "--address", "1-3"};
        if (GetParam().deviceServer)
            sim.insert(sim.end(), {"--tcp", "0"});
        RunningSim bus(sim);
        ASSERT_FALSE(bus.device.empty());
        ASSERT_EQ(bus.device.rfind("tcp://", 0) == 0, GetParam().deviceServer) << bus.device;
        m_port = bus.device;
        Broker broker({.user = "gateway", .password = "right", .tls = GetParam().tls});
        ASSERT_TRUE(broker.Start()) << broker.Log();
        const MqttTopics topics("px95r72", "hall");
        Subscriber subscriber(broker.Port(), {"px95r72/hall/#"}, {}, "gateway", "right");
        ASSERT_TRUE(subscriber.WaitSubscribed());
        const std::string mqtt = GetParam().tls
                                     ? "mqtts://127.0.0.1:" + std::to_string(broker.TlsPort()) +
                                           " --mqtt-ca " + broker.CaFile()
                                     : broker.Url();
        const auto variables =
            EnvironmentFile("# the sensors of the hall\n"
                            "PX95R72_WATCH_OPTIONS=\"--port " +
                            bus.device + " --addresses 1-3 --interval 200 --mqtt " + mqtt +
                            " --mqtt-user gateway --mqtt-gateway hall --ha-discovery\"\n"
                            "PX95R72_MQTT_PASSWORD=right\n");

        const std::vector<std::string> argv = ExecStart(exec[0], variables);
        ASSERT_EQ(argv.at(0), "/usr/bin/px95r72-cli");
        EXPECT_EQ(argv.at(1), "watch");
        ServiceProcess service(argv, variables, trace);

        ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) {
            for (const std::uint8_t address : {1, 2, 3})
                if (OnTopic(m, topics.State(address)).size() < 2 ||
                    OnTopic(m, topics.Availability(address)).empty())
                    return false;
            return !OnTopic(m, topics.Status()).empty();
        })) << service.Err();
        EXPECT_EQ(subscriber.On(topics.Status()).back().payload, "online");

        // systemctl stop: SIGTERM, a clean end, "offline".
        service.Signal(SIGTERM);
        EXPECT_EQ(service.Status(), 0) << service.Err();
        EXPECT_TRUE(subscriber.WaitFor([&](const auto& m) {
            return OnTopic(m, topics.Status()).back().payload == "offline";
        })) << service.Err();
        if (!trace.empty())
            m_trace = service.Trace();
    }

    std::string m_port;  // the sensors' line, as the conf names it
    std::string m_trace; // what strace wrote
};

TEST_P(ServiceUnitRun, RunsWatchWithTheOptionsOfItsConfFile) { RunAndStop({}); }

TEST_P(ServiceUnitRun, StaysInsideItsSandbox) {
    ASSERT_TRUE(std::filesystem::exists(kStrace)) << "scripts/setup.sh installs strace";
    ASSERT_TRUE(std::filesystem::exists(kAnalyze)) << "scripts/setup.sh installs systemd";
    const std::string trace = TempPath("service-trace");
    RunAndStop(trace);
    if (HasFatalFailure())
        return;
    const std::vector<Call> calls = TracedCalls(m_trace);
    // The trace holds the whole run, from the start of the command to its end.
    ASSERT_FALSE(calls.empty()) << m_trace;
    EXPECT_EQ(calls.front().name, "execve");
    EXPECT_NE(std::find_if(calls.begin(), calls.end(),
                           [](const Call& call) { return call.name == "exit_group"; }),
              calls.end());
    const std::string port = GetParam().deviceServer ? std::string() : m_port;
    const auto outside = OutsideTheSandbox(
        FileText(kUnit), calls, port, std::filesystem::path(CliBinary()).parent_path().string());
    std::string list;
    for (const std::string& what : outside)
        list += "\n  " + what;
    EXPECT_TRUE(outside.empty()) << "the command does what its unit forbids:" << list;
}

INSTANTIATE_TEST_SUITE_P(Sites, ServiceUnitRun,
                         ::testing::Values(Site{"SerialLineAndMqtt", false, false},
                                           Site{"DeviceServerAndMqtts", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ServiceUnit, TheExampleConfIsAWatchCommandLine) {
    const auto variables = EnvironmentFile(FileText(kExample));
    const auto exec = Setting(FileText(kUnit), "ExecStart");
    ASSERT_EQ(exec.size(), 1u);
    const std::vector<std::string> argv = ExecStart(exec[0], variables);
    const CliRequest request = ParseCli(std::vector<std::string>(argv.begin() + 1, argv.end()));
    ASSERT_EQ(request.action, CliRequest::Action::Run) << request.text;
    EXPECT_EQ(request.command, CliCommand::Watch);
    EXPECT_EQ(request.port, "/dev/ttyUSB0");
    EXPECT_EQ(request.addresses, (std::vector<int>{1, 2, 3, 4, 5}));
    ASSERT_TRUE(request.mqtt);
    EXPECT_TRUE(request.mqtt->haDiscovery);
    // The password is commented out, and never an option.
    EXPECT_EQ(variables.count("PX95R72_MQTT_PASSWORD"), 0u);
}

} // namespace
