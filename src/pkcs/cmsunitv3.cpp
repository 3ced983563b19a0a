#include "pkcs/cmsunitv3.h"
