# Properties of individual convolutional-network tests, applied by ctest after the
# test discovery has defined them.
set_tests_properties(Cnn2Network.AgreesWithDoublePrecisionConvolutions PROPERTIES LABELS no_sanitize)
