// A process that trims as Kestrova trims itself: it maps the file it is given and reads every
// page of it, says "ready", then for each line NAME on its standard input runs
// LibereMemoireProcessus(NAME) and answers "done". It ends when its standard input closes.
// The tests copy it under the executable names they need.
#include "ipwatch/API_LiberationProcessus.h"

#include <fcntl.h>
#include <iostream>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size == 0)
        return 1;
    const auto size = static_cast<std::size_t>(st.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED)
        return 1;
    const volatile char* bytes = static_cast<const char*>(mapped);
    unsigned long sum = 0;
    for (std::size_t i = 0; i < size; i += 4096)
        sum += static_cast<unsigned char>(bytes[i]);
    std::cout << "ready " << sum << std::endl;
    for (std::string name; std::getline(std::cin, name);) {
        ipwatch::LibereMemoireProcessus(name);
        std::cout << "done" << std::endl;
    }
    return 0;
}
