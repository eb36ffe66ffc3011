#include "modes/row_list.h"
