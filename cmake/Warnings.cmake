# Warnings are errors in Ledgerly's own code.
add_library(ledgerly_warnings INTERFACE)
target_compile_options(ledgerly_warnings INTERFACE -Wall -Wextra -Wpedantic -Werror -Wno-missing-field-initializers)
