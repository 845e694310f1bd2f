// A publishing process for the tests, on QCoreApplication as the command-line companion is: it
// publishes a reading of sensor 1 every 100 ms and prints "connected" once the broker took the
// connection. SIGTERM stops it cleanly, as a service manager stops a service; a refused login
// ends it with status 3.
//
//   px_mqtt_publish_helper --url mqtt://HOST:PORT --gateway NAME [--user USER]
// The password comes from PX95R72_MQTT_PASSWORD.

#include "mqtt/MqttPublisher.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_termPipe[2] = {-1, -1};

// Only a write to a pipe is safe in a signal handler; the event loop reads the other end.
void OnTerm(int) {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(g_termPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    MqttOptions options;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        const std::string value = args[i + 1].toStdString();
        if (args[i] == "--url" && ParseBrokerUrl(value))
            options.broker = *ParseBrokerUrl(value);
        else if (args[i] == "--gateway")
            options.gateway = value;
        else if (args[i] == "--user")
            options.user = value;
    }
    if (const char* password = std::getenv(kPasswordVariable))
        options.password = password;

    // Events come on the publisher's thread: each is posted to this one.
    MqttPublisher publisher(options, [&app](const MqttEvent& event) {
        QMetaObject::invokeMethod(
            &app,
            [event] {
                std::fprintf(stderr, "%s\n", event.text.c_str());
                if (event.kind == MqttEvent::Kind::Connected)
                    std::printf("connected\n");
                std::fflush(stdout);
                if (event.kind == MqttEvent::Kind::LoginRefused)
                    QCoreApplication::exit(3);
            },
            Qt::QueuedConnection);
    });
    std::string error;
    if (!publisher.Start(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }

    int index = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        Measurement m;
        m.at = std::chrono::system_clock::now();
        m.address = 1;
        m.registers = {static_cast<std::uint16_t>(index++)};
        publisher.Publish(m);
    });
    poll.start(100);

    if (::pipe2(g_termPipe, O_CLOEXEC) != 0)
        return 1;
    std::signal(SIGTERM, OnTerm);
    QSocketNotifier term(g_termPipe[0], QSocketNotifier::Read);
    QObject::connect(&term, &QSocketNotifier::activated, &app, [&] {
        term.setEnabled(false);
        publisher.Stop();
        QCoreApplication::quit();
    });
    return app.exec();
}
