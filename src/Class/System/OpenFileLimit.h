#pragma once

namespace OpenFileLimit {
// Raises the soft limit of open handles to the hard one: a copy to four disks keeps several handles
// per destination open, and the default soft limit is small.
void raiseToHardLimit();
} // namespace OpenFileLimit
