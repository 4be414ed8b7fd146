#ifndef PELKAR_TYPES_H
#define PELKAR_TYPES_H

// A complex value as the library stores it: two float32, real part first.
// A plain aggregate, so that arrays of it are created without being cleared.
struct Complex32 {
  float re;
  float im;
};

#endif
