# Run after Highway's install (SOURCE_DIR, PREFIX): its header-only vector maths, which the install
# leaves out when the contrib libraries are not built.
file(COPY "${SOURCE_DIR}/hwy/contrib/math/math-inl.h" DESTINATION "${PREFIX}/include/hwy/contrib/math")
