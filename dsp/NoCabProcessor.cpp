#include "dsp/NoCabProcessor.h"
