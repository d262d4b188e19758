# JUCE's modules, compiled once into one static library. Its definitions and
# include directories are public, so every target that links it (the project
# library, the app, tests, benchmarks) sees the same JUCE configuration.

find_package(JUCE 7.0.5 CONFIG REQUIRED)

pkg_check_modules(JUCE_DEPS REQUIRED IMPORTED_TARGET
  alsa freetype2 fontconfig flac vorbis vorbisfile vorbisenc ogg libpng libjpeg zlib)

add_library(orvantis_juce STATIC)
target_link_libraries(orvantis_juce
  PRIVATE
    juce::juce_core juce::juce_events juce::juce_data_structures
    juce::juce_graphics juce::juce_gui_basics juce::juce_gui_extra
    juce::juce_audio_basics juce::juce_audio_devices juce::juce_audio_formats
    juce::juce_audio_processors juce::juce_audio_utils juce::juce_dsp
    juce::juce_cryptography
  PUBLIC
    PkgConfig::JUCE_DEPS ${CMAKE_DL_LIBS} pthread rt)

target_compile_definitions(orvantis_juce PUBLIC
  JUCE_STANDALONE_APPLICATION=1
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_USE_DARK_SPLASH_SCREEN=1
  JUCE_REPORT_APP_USAGE=0
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
  JUCE_USE_MP3AUDIOFORMAT=1
  JUCE_USE_FLAC=1
  JUCE_USE_OGGVORBIS=1
  JUCE_INCLUDE_FLAC_CODE=0
  JUCE_INCLUDE_OGGVORBIS_CODE=0
  JUCE_INCLUDE_PNGLIB_CODE=0
  JUCE_INCLUDE_JPEGLIB_CODE=0
  JUCE_INCLUDE_ZLIB_CODE=0
  JUCE_ALSA=1
  JUCE_JACK=0
  JUCE_PLUGINHOST_VST3=1
  JUCE_PLUGINHOST_LV2=1
  JUCE_PLUGINHOST_VST=0
  JUCE_PLUGINHOST_LADSPA=0
  JUCE_MODAL_LOOPS_PERMITTED=1
  JUCE_STRICT_REFCOUNTEDPOINTER=1
  JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
  # jassert and the message-thread checks stay live in every build and report
  # through juce::Logger: the tests fail the test that logged one.
  JUCE_LOG_ASSERTIONS=1)

# juce::dsp::FFT (the analysis' spectra) runs on FFTW, single precision, instead
# of JUCE's fallback engine. Only juce_dsp's own source needs to know.
pkg_check_modules(JUCE_FFTW REQUIRED IMPORTED_TARGET fftw3f)
set_source_files_properties(${JUCE_MODULES_DIR}/juce_dsp/juce_dsp.cpp
  TARGET_DIRECTORY orvantis_juce PROPERTIES COMPILE_DEFINITIONS JUCE_DSP_USE_STATIC_FFTW=1)
target_link_libraries(orvantis_juce PUBLIC PkgConfig::JUCE_FFTW)

# Re-export what the module interface targets give the library privately.
target_compile_definitions(orvantis_juce INTERFACE
  $<TARGET_PROPERTY:orvantis_juce,COMPILE_DEFINITIONS>)
target_include_directories(orvantis_juce INTERFACE
  $<TARGET_PROPERTY:orvantis_juce,INCLUDE_DIRECTORIES>)

# JUCE's own sources are not ours to fix: keep their warnings out of the build log.
target_compile_options(orvantis_juce PRIVATE -w)
