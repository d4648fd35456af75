// Where a process stands in the run: its rank and the number of processes.
// Whoever starts the run knows them; the kernel takes them as given and never
// asks the message-passing library itself.
#pragma once

namespace tavro {

struct ProcessPlace {
  int Rank = 0;
  int Count = 1;
};

} // namespace tavro
