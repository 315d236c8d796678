# Warnings for our own translation units only (JUCE's module sources keep their own flags).
set(TRUBAXON_WARNING_FLAGS -Wall -Wextra -Wshadow -Wno-unused-parameter)
