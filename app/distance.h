// distance.h: the air distance between the two positions of a location pair.
//
// The great-circle distance on a sphere of radius 6370 km, by the spherical
// law of cosines. The figures depend on where the intermediate values are
// held: each position becomes an angle in radians held with 4 decimals, and
// the kilometres and miles are held as whole numbers, exactly as the numeric
// fields of the location pair form hold them (screen::round_to_field). Every
// later step works on the held value, never on the exact one.
//
// Degrees carry the direction (positive North and East, negative South and
// West); the minutes take the direction of their degrees. Degrees of 0 count
// their minutes North or East, unless they are a negative zero ("-0", held
// with the packed field's negative sign), whose minutes count South or West:
// London's 0 7 W is -0 degrees 7 minutes.
#pragma once

namespace distance {

// One latitude or longitude as the record holds it.
struct Position {
  double degrees = 0;  // whole degrees, signed
  double minutes = 0;  // whole minutes, unsigned; 60 and more count in full
};

// The working values of one pass, each as its form field holds it.
struct Held {
  double a1 = 0, b1 = 0;   // From latitude, longitude in radians (4 decimals)
  double a2 = 0, b2 = 0;   // To latitude, longitude in radians (4 decimals)
  double kilos = 0;        // whole kilometres
  double miles = 0;        // whole miles
};

// A position converted to radians (pi taken as 3.1416) and held with 4
// decimals.
double held_angle(Position p);

// The whole miles of a distance in kilometres, as the form's miles field
// holds them (and the report prints them).
double miles_of(double kilos);

// The whole pass over the four positions.
Held compute(Position lat1, Position lon1, Position lat2, Position lon2);

// The pass over the DIST record buffer: reads the eight position fields,
// sets DIS:DIST to the whole kilometres and returns the held values.
Held compute_dist();

}  // namespace distance
