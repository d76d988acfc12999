namespace printsvc {}
