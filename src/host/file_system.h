// All of the platform layer's files at one include: plain I/O, the room in directories, identity,
// the user's files, publishing and listing. Kept for callers that use most of them; a caller that
// uses one part includes that part's header.
#pragma once

#include "host/directory_listing.h"
#include "host/directory_room.h"
#include "host/file_identity.h"
#include "host/file_io.h"
#include "host/publishing.h"
#include "host/user_files.h"
