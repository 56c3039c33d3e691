/*
 * Empty constructor and destructor: outside Windows no timer period is raised or given back.
 */
#include "zorctl/scan/fine_timer.h"

FineTimer::FineTimer() = default;

FineTimer::~FineTimer() = default;
