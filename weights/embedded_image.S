/* The weight image, embedded from the file the build generated (or validated).
   Page-aligned in read-only data: mapped from the library file, never copied. */
#if defined(__ELF__)
        .section .rodata.velunor_weights,"a",@progbits
        .balign 4096
        .globl velunor_weight_image_data
        .hidden velunor_weight_image_data
        .type velunor_weight_image_data,@object
velunor_weight_image_data:
        .incbin VELUNOR_IMAGE_FILE
        .size velunor_weight_image_data, . - velunor_weight_image_data
        .section .note.GNU-stack,"",@progbits
#else
/* COFF (Windows): read-only data that the linker places with the rest of .rdata. The
   loader maps the image from the file only when the file keeps pages aligned as in
   memory, so the library is linked with a file alignment of 4,096. */
        .section .rdata$velunor_weights,"dr"
        .balign 4096
        .globl velunor_weight_image_data
velunor_weight_image_data:
        .incbin VELUNOR_IMAGE_FILE
#endif
