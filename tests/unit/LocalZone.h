#pragma once

#include "EnvVar.h"

#include <ctime>
#include <optional>
#include <string>

// The process's local time zone set to the POSIX rule `zone` ("PXT-8": eight hours ahead of UTC,
// no tz database needed) for the life of the object, so that local times come out the same on
// any machine.
class LocalZone {
public:
    explicit LocalZone(const std::string& zone) : m_tz("TZ", zone) { tzset(); }

private:
    // Declared first, destroyed last: the zone is read again once TZ is back as it was.
    struct ReadZoneAgain {
        ReadZoneAgain() = default;
        ReadZoneAgain(const ReadZoneAgain&) = delete;
        ReadZoneAgain& operator=(const ReadZoneAgain&) = delete;
        ~ReadZoneAgain() { tzset(); }
    } m_readAgain;
    EnvVar m_tz;
};
