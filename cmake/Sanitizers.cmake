# VAZEDADA_SANITIZE=address,undefined instruments every target, the module
# included, and makes any finding fatal.
if(VAZEDADA_SANITIZE)
  add_compile_options(-fsanitize=${VAZEDADA_SANITIZE} -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${VAZEDADA_SANITIZE})
endif()
