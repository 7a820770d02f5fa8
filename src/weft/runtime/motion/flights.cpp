/*
 * Nothing is recorded or drawn here: the queries answer an empty value or false, so callers get no
 * carried offset and no text flight.
 */
#include "weft/runtime/motion/flights.h"

namespace weft::runtime {

void Flights::capture(el::Tx&) {}

void Flights::keep_launches() {}

weft_motion::Carry Flights::lead(NodeId) const {
  return {};
}

weft_motion::Carry Flights::restart(NodeId) {
  return {};
}

Vec2 Flights::carried(NodeIndex) const {
  return {};
}

bool Flights::text_flight_lands_on(NodeIndex) const {
  return false;
}

bool Flights::draw_text_flights() {
  return false;
}

void Flights::drop_text_flights() {}

}  // namespace weft::runtime
