#pragma once

#include "cli/CliOptions.h"
#include "commission/QtLineTimer.h"
#include "commission/SensorVerbs.h"
#include "exchange/LineSession.h"
#include "serial/QSerialCommPort.h"

#include <functional>
#include <string>

// What the commands of px95r72-cli share: where their line is, a line session of their own on it,
// and how they say what went wrong.

// Standard output, written through at once; a message on standard error, named; text to standard
// error as it is (a hint, the scan's progress bar). Each write is checked: one the system refuses
// (a full disk, an I/O error) is said on standard error while that still takes it, output stops
// there and StreamFailed() is true from then on, so that the command ends, with kCliFileFailed.
// A reader that has gone away (a closed pipe, `| head`) ends the program quietly by SIGPIPE, as
// coreutils end. Out() is false when the text did not go out.
bool Out(const std::string& text);
void Err(const std::string& text);
void ErrText(const std::string& text);
bool StreamFailed();

// The line: COMn opens what the window's COMn opens; anything else is a device of its own,
// given to COM1 of this process.
struct CliLine {
    int commPort = 1;
    std::string name;   // for messages
    std::string device; // what is opened
};
CliLine ResolveLine(const std::string& port);

// The message for a port that does not open, with hints, and the status.
int PortFailed(const CliLine& line, const std::string& why);

// A line session on its own port and timer, with --reply-timeout applied. The companion learns
// what happened from each request's end.
class CliSession {
public:
    explicit CliSession(const CliRequest& request);
    ~CliSession();
    CliSession(const CliSession&) = delete;
    CliSession& operator=(const CliSession&) = delete;

    LineSession& Line() { return m_session; }
    QSerialCommPort& Port() { return m_port; }
    LinePort PortTag() const { return PortOf(m_port); }

    // The sensor at `address` on this line, for the commissioning verbs.
    SensorLink Link(int address);
    // Starts `verb` and waits, in an event loop of its own, until it calls the `finished` it was
    // given (at once, or from a request's end).
    void RunToEnd(const std::function<void(std::function<void()> finished)>& verb);
    // One request, waited for to its end.
    ExchangeResult Exchange(Transaction transaction);

private:
    QSerialCommPort m_port;
    QtLineTimer m_timer;
    LineSession m_session;
};

// The message for a request that got no answer, and the status.
int ExchangeFailed(const std::string& what, const ExchangeResult& result,
                   const std::string& portError);
