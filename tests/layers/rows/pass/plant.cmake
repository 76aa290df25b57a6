# The tree as it is: a part's own and named headers, a forwarding header, SDL2 named, the
# compiler's headers, the translator's output compiled as gen.
