/* Export marker shared by the outside image-file and RAW libraries. */
#ifndef VM_OUTSIDE_API_H
#define VM_OUTSIDE_API_H

#include <stdint.h>

#if defined(VM_BUILDING_OUTSIDE)
#define VM_OUTSIDE_API __attribute__((visibility("default")))
#else
#define VM_OUTSIDE_API
#endif

#endif
