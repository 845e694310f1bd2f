#include "mqtt/MqttOptions.h"

#include <QString>
#include <QSysInfo>

#include <algorithm>

namespace {

// A topic text a publisher may use: no wildcards, no NUL, not empty.
bool PublishableTopicText(const std::string& text) {
    return !text.empty() && text.find_first_of(std::string("+#\0", 3)) == std::string::npos;
}

} // namespace

std::string DefaultGateway() {
    std::string name = QSysInfo::machineHostName().toStdString();
    std::replace_if(
        name.begin(), name.end(), [](char c) { return c == '/' || c == '+' || c == '#'; }, '_');
    return name.empty() ? "gateway" : name;
}

std::string CheckOptions(const MqttOptions& options) {
    const std::string& prefix = options.prefix;
    if (!PublishableTopicText(prefix) || prefix.front() == '/' || prefix.back() == '/' ||
        prefix.find("//") != std::string::npos)
        return "the topic prefix must be topic levels separated by '/', without '+', '#' or an "
               "empty level: \"" +
               prefix + "\"";
    // Topics that start with '$' are the broker's own ($SYS), which clients cannot publish to.
    if (prefix.front() == '$')
        return "the topic prefix must not start with '$': \"" + prefix + "\"";
    if (!PublishableTopicText(options.gateway) || options.gateway.find('/') != std::string::npos)
        return "the gateway name must be one topic level, without '/', '+' or '#': \"" +
               options.gateway + "\"";
    if (options.broker.host.empty())
        return "no broker";
    if (!options.password.empty() && options.user.empty())
        return "a password without a user name";
    if (!options.caFile.empty() && !options.broker.tls)
        return "a CA file is for mqtts:// only";
    if (options.queueBound == 0)
        return "the queue must hold at least one reading";
    if (options.keepAliveSeconds < 5 || options.keepAliveSeconds > 65535)
        return "the keep-alive must be 5 to 65535 s";
    return {};
}
