/*
 * Hands out the address of the linked-in weight array without copying it.
 */
#include "weights/weight_image.h"

extern "C" const unsigned char velunor_weight_image_data[];

namespace velunor {

const unsigned char* EmbeddedWeightImage() { return velunor_weight_image_data; }

}  // namespace velunor
