# The fuzz targets: one source fuzz/<name>.cpp defining LLVMFuzzerTestOneInput,
# and its seed corpus in fuzz/corpus/<name>/. fuzz/CMakeLists.txt builds each
# as a libFuzzer program; tests/reliability replays the seeds and every saved
# crash input (tests/reliability/inputs/<name>/) through the same source in
# the normal and the sanitizer test runs, all targets in one test program
# (there each source's LLVMFuzzerTestOneInput is renamed fuzz_<name>).
#
# A new parser of outside input gets a source and a line here.
set(VARNOLT_FUZZ_TARGETS
  key_pem       # key file import: whole files, PEM armor and all
  key_der       # key file import: the DER inside the armor
  number_parse  # numeric fields
  settings      # config.ini
  image_sign    # signimage's core: images, AES key sizes
  image_encrypt # encimage's core: images, IVs, re-signing
  burn_image    # genburnimage: any file, erase unit, page geometry
  preheader     # the pre-header around any program file
  image_inspect # finished images read without keys
  image_verify  # the boot ROM's checks, on tampered images
  image_decrypt # decryption with the AES key, on tampered images
  cli_args      # varnolt-cli's options and arguments (links varnolt_cli)
  recipe        # release recipes: any TOML, any tables and values
)

# Sources every target links besides its own.
set(VARNOLT_FUZZ_SUPPORT_SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_support.cpp
                                 ${CMAKE_SOURCE_DIR}/fuzz/image_bases.cpp)
# The RSA-2048 test key the image targets sign with.
set(VARNOLT_FUZZ_KEY_FILE ${CMAKE_SOURCE_DIR}/fuzz/corpus/key_pem/rsa2048-pkcs8.pem)
