// The user file stage both converters share, from USERS.NEW made afresh
// to the replacement that puts it in place of USERS.KOV.
#pragma once

#include <cstdint>

#include "journal.h"
#include "layout.h"
#include "platform.h"
#include "replace.h"
#include "u182.h"
#include "versions.h"

namespace kov {

// The user file stage: converts the examined USERS.KOV (kov, open and
// locked since the examination; the verdict in j), a file of version cv,
// record by record into USERS.NEW, prints the count line and replaces the
// user file (ureplace). What each record loses is noted in j. Returns the exit status: 0 when
// all was done, else 1, having said why.
int convusers(const version& cv, plat::file& kov, journal& j, const placer& place = {});

}  // namespace kov
