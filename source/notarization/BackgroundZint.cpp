#include "core/VantorelProcessor.h"

// The background path of a Zint, started by the watcher and by a closing editor.

void VantorelProcessor::backgroundNotarize() {}
