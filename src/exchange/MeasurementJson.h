#pragma once

#include "exchange/JsonWriter.h"
#include "exchange/Measurement.h"

// A reading as JSON, the same keys (OutputKeys.h) in the same order wherever it is written: the
// companion's read and watch, a row of its report, the MQTT state message.

// Adds the reading's values to `object`, every key always present:
//   illuminance_lx  the illuminance as shown (decimal point applied); null when the reply did not
//                   carry it
//   current_ma      the reference current in mA to the hundredth, as shown; null when the reply
//                   did not let it be computed (registers 0, 7 and 8 needed)
//   first_register  the number of the first register read
//   registers       the reply's registers as received, in order
//   range, offset, unused, da_min, da_max, display_min, display_max, decimal_point
//                   the eight parameters (registers 2 to 9); null for those the reply did not
//                   carry
// With no measurement (a sensor that did not answer) each of them is null.
void AddReading(JsonObject& object, const Measurement* measurement);

// time (the reply's, IsoTime()), address, then AddReading().
JsonObject MeasurementJson(const Measurement& measurement);
