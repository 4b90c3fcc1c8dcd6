# Installation: headers of src/ and host/, both libraries, a CMake package
# (find_package(KestrelModel CONFIG)) and a pkg-config file.
