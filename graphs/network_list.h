// The four networks of a voice, in their fixed order: FFNN, CNN1, CNN2, DURNN. Every
// place that repeats something per network (entry functions, buffer tables, compiled
// classes, the network set's fields, the run operations and exports) expands this one
// list, so a network cannot be left out of one of them, and the order of construction
// (and, reversed, of destruction) is the list's.
//
// X(UPPER, lower, Camel) is called once per network with its name in the three
// spellings the names are built from:
//   UPPER  VX_FFNN_vx_Qm7RkPaWdL2nHyce, RunFFNN, VX_FFNN_INPUT_SIZE
//   lower  ffnnForward, ffnnEvaluate, the fields ffnn, ffnnInput, ffnnOutputSize
//   Camel  FfnnBufferDescriptions, kFfnnBuffers
#pragma once

#define VELUNOR_FOR_EACH_NETWORK(X) \
  X(FFNN, ffnn, Ffnn)               \
  X(CNN1, cnn1, Cnn1)               \
  X(CNN2, cnn2, Cnn2)               \
  X(DURNN, durnn, Durnn)
