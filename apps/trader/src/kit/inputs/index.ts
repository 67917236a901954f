export { default as NumberStepper } from './NumberStepper.vue'
export { default as NumberInput } from './NumberInput.vue'
export { default as PSelect } from './PSelect.vue'
export { default as SearchInput } from './SearchInput.vue'
export { default as DropZone } from './DropZone.vue'
export { default as PTag, type PTagSeverity } from './PTag.vue'
export { default as Pagination } from './Pagination.vue'
export {
  stepNumberText,
  fileExtension,
  fileTypeAllowed,
  checkFiles,
  dropZoneSize,
  pagerView,
  pageChoice,
  type PaginationModel,
  type OptionLike,
} from './logic'
