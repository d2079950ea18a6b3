#include "core/VantorelProcessor.h"

// The auto-notarize watcher: the body of the processor's 500 ms tick.

void VantorelProcessor::runWatcher() {}
