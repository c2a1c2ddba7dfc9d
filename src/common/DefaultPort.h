#pragma once

#include <cstdint>

// A port from 38204 to 39680 inclusive, drawn from a generator seeded once per process.
uint16_t RandomDefaultPort();

inline constexpr uint16_t kFirstDefaultPort = 38204;
inline constexpr uint16_t kLastDefaultPort = 39680;
