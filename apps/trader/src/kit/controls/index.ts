// Controls and forms: the components are registered through ../components.
export type { SelectOption, ValidationErrors } from './choice'
export { formatFileSize } from './choice'
export type { ButtonVariant } from './ZButton.vue'
