/* The weight image, embedded from the file the build generated (or validated).
   Page-aligned in read-only data: mapped from the library file, never copied. */
        .section .rodata.velunor_weights,"a",@progbits
        .balign 4096
        .globl velunor_weight_image_data
        .hidden velunor_weight_image_data
        .type velunor_weight_image_data,@object
velunor_weight_image_data:
        .incbin VELUNOR_IMAGE_FILE
        .size velunor_weight_image_data, . - velunor_weight_image_data
        .section .note.GNU-stack,"",@progbits
