#include "checkoutfixture.h"
