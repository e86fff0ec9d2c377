#include "travik.h"
