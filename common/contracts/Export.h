#pragma once
// Marks a library's named entry points; everything else in a library stays hidden.
#define MVGB_EXPORT extern "C" __attribute__((visibility("default")))
