#pragma once

// The task pool with Boost.Function's header, for callers that name `boost::function` with it.

#include <boost/function.hpp>

#include "quarn/threadpool.h"
