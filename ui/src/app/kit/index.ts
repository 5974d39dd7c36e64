// The interface kit every screen is built from.

export { Button, Dropdown, IconButton, NumberField, ProgressBar, Segmented, Toggle } from "./controls";
export type { ButtonProps, DropdownOption, DropdownProps, IconButtonProps, NumberFieldProps } from "./controls";
export { ContextMenu } from "./ContextMenu";
export type { ContextMenuProps, MenuEntry } from "./ContextMenu";
export { ICON_SET, Icon } from "./icons";
export { Modal } from "./Modal";
export type { ModalProps } from "./Modal";
export { TasksIndicator } from "./TasksIndicator";
export { TitleBar } from "./TitleBar";
export { Toast } from "./Toast";
export type { ToastMessage, ToastTone } from "./Toast";
export { clear_toast, notify, use_toast } from "./toasts";
export { TooltipLayer } from "./TooltipLayer";
export { WindowButtons } from "./WindowButtons";
export { format_shortcut } from "../shortcut";
