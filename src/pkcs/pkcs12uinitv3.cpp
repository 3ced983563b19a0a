#include "pkcs/pkcs12uinitv3.h"
