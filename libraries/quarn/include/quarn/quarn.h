#pragma once

// Every public header of the Quarn library.
#include "quarn/base64.h"
#include "quarn/bits.h"
#include "quarn/endian.h"
#include "quarn/convert.h"
#include "quarn/export.h"
#include "quarn/filefind.h"
#include "quarn/fileio.h"
#include "quarn/guid.h"
#include "quarn/lock.h"
#include "quarn/trace.h"
#include "quarn/calendar.h"
#include "quarn/time.h"
#include "quarn/module.h"
#include "quarn/xmlreader.h"
#include "quarn/xmlwriter.h"
#include "quarn/timeformat.h"
