// Every registered kit component, one line each, in its family's block.
// ZarnKit registers each export under the prefix + the name without its "Z".

// Controls and forms
export { default as ZButton } from './controls/ZButton.vue'
export { default as ZButtonGroup } from './controls/ZButtonGroup.vue'
export { default as ZButtonGroupSeparator } from './controls/ZButtonGroupSeparator.vue'
export { default as ZInput } from './controls/ZInput.vue'
export { default as ZTextarea } from './controls/ZTextarea.vue'
export { default as ZSelect } from './controls/ZSelect.vue'
export { default as ZAutocomplete } from './controls/ZAutocomplete.vue'
export { default as ZCheckbox } from './controls/ZCheckbox.vue'
export { default as ZSwitch } from './controls/ZSwitch.vue'
export { default as ZRadio } from './controls/ZRadio.vue'
export { default as ZRadioGroup } from './controls/ZRadioGroup.vue'
export { default as ZNumberField } from './controls/ZNumberField.vue'
export { default as ZSlider } from './controls/ZSlider.vue'
export { default as ZInputOtp } from './controls/ZInputOtp.vue'
export { default as ZTagInput } from './controls/ZTagInput.vue'
export { default as ZRating } from './controls/ZRating.vue'
export { default as ZForm } from './controls/ZForm.vue'
export { default as ZFileUpload } from './controls/ZFileUpload.vue'

// Overlays
export { default as ZDialog } from './overlays/ZDialog.vue'
export { default as ZDialogHeader } from './overlays/ZDialogHeader.vue'
export { default as ZDialogBody } from './overlays/ZDialogBody.vue'
export { default as ZDialogFooter } from './overlays/ZDialogFooter.vue'
export { default as ZToastProvider } from './overlays/ZToastProvider.vue'

// Date, time and colour pickers

// Table, pagination and tree view

// Decorative, motion and layout

// Content and status display
export { default as ZKbd } from './display/ZKbd.vue'
export { default as ZCard } from './display/ZCard.vue'
export { default as ZCardHeader } from './display/ZCardHeader.vue'
export { default as ZCardTitle } from './display/ZCardTitle.vue'
export { default as ZCardDescription } from './display/ZCardDescription.vue'
export { default as ZCardContent } from './display/ZCardContent.vue'
export { default as ZCardFooter } from './display/ZCardFooter.vue'
export { default as ZBadge } from './display/ZBadge.vue'
export { default as ZChip } from './display/ZChip.vue'
export { default as ZAvatar } from './display/ZAvatar.vue'
export { default as ZSkeleton } from './display/ZSkeleton.vue'
export { default as ZSpinner } from './display/ZSpinner.vue'
export { default as ZAlert } from './display/ZAlert.vue'
export { default as ZSeparator } from './display/ZSeparator.vue'
export { default as ZMeter } from './display/ZMeter.vue'
export { default as ZProgressBar } from './display/ZProgressBar.vue'
export { default as ZProgressCircle } from './display/ZProgressCircle.vue'
export { default as ZBreadcrumbs } from './display/ZBreadcrumbs.vue'
export { default as ZStepper } from './display/ZStepper.vue'
export { default as ZTimeline } from './display/ZTimeline.vue'
export { default as ZCollapsible } from './display/ZCollapsible.vue'
export { default as ZScrollShadow } from './display/ZScrollShadow.vue'
export { default as ZImageCompare } from './display/ZImageCompare.vue'
export { default as ZCodeBlock } from './display/ZCodeBlock.vue'
export { default as ZTabs } from './display/ZTabs.vue'
export { default as ZAccordion } from './display/ZAccordion.vue'
export { default as ZCarousel } from './display/ZCarousel'
export { default as ZTimelineNav } from './display/ZTimelineNav.vue'
