/* A VST3 module whose factory entry aborts: the whole process goes down while
   the scanner examines it, as a broken plug-in would take it down. */
#include <stdlib.h>

__attribute__ ((visibility ("default"))) int ModuleEntry (void* handle) { (void) handle; return 1; }
__attribute__ ((visibility ("default"))) int ModuleExit (void) { return 1; }
__attribute__ ((visibility ("default"))) void* GetPluginFactory (void) { abort(); }
