/*
 * Defines the program's entry point, through which JUCE creates and runs OrvantisApplication.
 */
#include "shell/OrvantisApplication.h"

START_JUCE_APPLICATION (OrvantisApplication)
