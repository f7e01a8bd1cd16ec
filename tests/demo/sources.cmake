list(APPEND QUELLIX_TEST_SOURCES
  demo/demo_signal_test.cpp
)
# The spectra of the demo's tests are taken with FFTW.
list(APPEND QUELLIX_TEST_LIBRARIES quellix_demo PkgConfig::FFTW3F)
