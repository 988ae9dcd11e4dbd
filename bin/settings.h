// settings store
